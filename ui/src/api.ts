// Everything the page calls on the backend: the generated bindings, and the
// commands still declared by hand until the generator covers them.
export * from './bindings';
export * from './pendingBindings';
